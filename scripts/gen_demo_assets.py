#!/usr/bin/env python3
"""Generates the three binary files of the demo app template.

    calculate_mass.xlsx   workbook for the SDK's spreadsheet calculation (three sheets, one formula)
    report_template.docx  Word report template with placeholders and a row loop over the authors
    ostrel-logo.png       the platform logo, 1124 x 944 pixels

Only the standard library is used and every byte is fixed (zip timestamps, entry order, compression
settings), so running the script again gives the same files. By default the files are written to
templates/demo/ of this repository; pass --out DIR to write them elsewhere.
"""
import argparse
import math
import struct
import sys
import zipfile
import zlib
from pathlib import Path
from xml.sax.saxutils import escape

ZIP_TIMESTAMP = (1980, 1, 1, 0, 0, 0)

XML_HEADER = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
NS_MAIN_SHEET = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
NS_PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships'
NS_CONTENT_TYPES = 'http://schemas.openxmlformats.org/package/2006/content-types'
NS_WORD = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
REL_OFFICE_DOCUMENT = NS_REL + '/officeDocument'
REL_WORKSHEET = NS_REL + '/worksheet'
REL_STYLES = NS_REL + '/styles'
REL_SHARED_STRINGS = NS_REL + '/sharedStrings'

INPUT_SHEET = 'ostrel-input-sheet'
CALCULATION_SHEET = 'calculation'
OUTPUT_SHEET = 'ostrel-output-sheet'
HEADER_ROW = ['Parameters', 'Units', 'Comment', 'Values']


def write_package(path, parts):
    """Writes an Office package: a zip of (name, text) parts in the given order, fixed metadata."""
    with zipfile.ZipFile(path, 'w') as package:
        for name, text in parts:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIMESTAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            package.writestr(info, text.encode('utf-8'), compresslevel=9)


def relationships(rels):
    body = ''.join(
        f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"/>' for rid, kind, target in rels
    )
    return f'{XML_HEADER}<Relationships xmlns="{NS_PKG_REL}">{body}</Relationships>'


def content_types(overrides):
    body = (
        '<Default Extension="rels" '
        'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
    )
    body += ''.join(
        f'<Override PartName="{part}" ContentType="{kind}"/>' for part, kind in overrides
    )
    return f'{XML_HEADER}<Types xmlns="{NS_CONTENT_TYPES}">{body}</Types>'


# --- spreadsheet -----------------------------------------------------------------------------------

class SharedStrings:
    """The workbook's shared string table; cells refer to strings by index."""

    def __init__(self):
        self.strings = []

    def index(self, text):
        if text not in self.strings:
            self.strings.append(text)
        return self.strings.index(text)

    def xml(self):
        items = ''.join(f'<si><t>{escape(s)}</t></si>' for s in self.strings)
        count = len(self.strings)
        return (f'{XML_HEADER}<sst xmlns="{NS_MAIN_SHEET}" count="{count}" '
                f'uniqueCount="{count}">{items}</sst>')


def sheet_xml(rows, strings):
    """rows: list of lists of cells; a cell is None (empty), a text, or ('=', formula)."""
    xml_rows = []
    for row_number, cells in enumerate(rows, start=1):
        xml_cells = []
        for column, cell in enumerate(cells):
            ref = f'{chr(ord("A") + column)}{row_number}'
            if cell is None:
                continue
            if isinstance(cell, tuple):
                xml_cells.append(f'<c r="{ref}"><f>{escape(cell[1])}</f></c>')
            else:
                xml_cells.append(f'<c r="{ref}" t="s"><v>{strings.index(cell)}</v></c>')
        xml_rows.append(f'<row r="{row_number}">{"".join(xml_cells)}</row>')
    return (f'{XML_HEADER}<worksheet xmlns="{NS_MAIN_SHEET}" xmlns:r="{NS_REL}">'
            f'<sheetData>{"".join(xml_rows)}</sheetData></worksheet>')


def spreadsheet_parts():
    strings = SharedStrings()
    inputs = f"'{INPUT_SHEET}'"
    sheets = [
        (INPUT_SHEET, [
            HEADER_ROW,
            ['volume', 'm3', 'Volume of the object', None],
            ['density', 'kg/m3', 'Density of the material', None],
        ]),
        (CALCULATION_SHEET, [
            ['mass', ('=', f'{inputs}!D2*{inputs}!D3')],
        ]),
        (OUTPUT_SHEET, [
            HEADER_ROW,
            ['mass', 'kg', 'Mass of the object (volume x density)', ('=', f'{CALCULATION_SHEET}!B1')],
        ]),
    ]
    sheet_parts = [(f'xl/worksheets/sheet{n}.xml', sheet_xml(rows, strings))
                   for n, (_, rows) in enumerate(sheets, start=1)]

    sheet_entries = ''.join(
        f'<sheet name="{escape(name)}" sheetId="{n}" r:id="rId{n}"/>'
        for n, (name, _) in enumerate(sheets, start=1)
    )
    workbook = (f'{XML_HEADER}<workbook xmlns="{NS_MAIN_SHEET}" xmlns:r="{NS_REL}">'
                f'<sheets>{sheet_entries}</sheets><calcPr calcId="0" fullCalcOnLoad="1"/></workbook>')
    count = len(sheets)
    workbook_rels = relationships(
        [(f'rId{n}', REL_WORKSHEET, f'worksheets/sheet{n}.xml') for n in range(1, count + 1)]
        + [(f'rId{count + 1}', REL_STYLES, 'styles.xml'),
           (f'rId{count + 2}', REL_SHARED_STRINGS, 'sharedStrings.xml')]
    )
    styles = (f'{XML_HEADER}<styleSheet xmlns="{NS_MAIN_SHEET}">'
              '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill>'
              '<fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
              '</styleSheet>')
    sheet_type = 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'
    types = content_types(
        [('/xl/workbook.xml',
          'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml')]
        + [(f'/xl/worksheets/sheet{n}.xml', sheet_type) for n in range(1, count + 1)]
        + [('/xl/styles.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml'),
           ('/xl/sharedStrings.xml',
            'application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml')]
    )
    return [
        ('[Content_Types].xml', types),
        ('_rels/.rels', relationships([('rId1', REL_OFFICE_DOCUMENT, 'xl/workbook.xml')])),
        ('xl/workbook.xml', workbook),
        ('xl/_rels/workbook.xml.rels', workbook_rels),
        ('xl/styles.xml', styles),
        ('xl/sharedStrings.xml', strings.xml()),
    ] + sheet_parts


# --- Word template ---------------------------------------------------------------------------------

def paragraph(text, style=None):
    """One paragraph with a single run, so a placeholder is never split across runs."""
    props = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ''
    run = f'<w:r><w:t xml:space="preserve">{escape(text)}</w:t></w:r>' if text else ''
    return f'<w:p>{props}{run}</w:p>'


def table_row(cells, header=False):
    bold = '<w:rPr><w:b/></w:rPr>' if header else ''
    xml_cells = ''.join(
        f'<w:tc><w:tcPr><w:tcW w:w="2400" w:type="dxa"/></w:tcPr><w:p><w:r>{bold}'
        f'<w:t xml:space="preserve">{escape(text)}</w:t></w:r></w:p></w:tc>'
        for text in cells
    )
    return f'<w:tr>{xml_cells}</w:tr>'


def authors_table():
    # The rows holding only the loop tags are removed by the template engine; the row between them
    # is repeated once per author.
    columns = 4
    rows = [
        table_row(['First name', 'Last name', 'Organization', 'Email'], header=True),
        table_row(['{%tr for author in authors %}'] + [''] * (columns - 1)),
        table_row(['{{ author.first_name }}', '{{ author.last_name }}',
                   '{{ author.organization }}', '{{ author.email }}']),
        table_row(['{%tr endfor %}'] + [''] * (columns - 1)),
    ]
    grid = ''.join('<w:gridCol w:w="2400"/>' for _ in range(columns))
    return ('<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/></w:tblPr>'
            f'<w:tblGrid>{grid}</w:tblGrid>{"".join(rows)}</w:tbl>')


def word_parts():
    body = ''.join([
        paragraph('{{ title }}', 'Title'),
        paragraph('Date: {{ date }}'),
        paragraph('Authors', 'Heading1'),
        authors_table(),
        paragraph('Remarks', 'Heading1'),
        paragraph('{{ remarks }}'),
        paragraph('Credits', 'Heading1'),
        paragraph('{{ image }}'),
    ])
    section = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>'
               '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" '
               'w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>')
    document = (f'{XML_HEADER}<w:document xmlns:w="{NS_WORD}" xmlns:r="{NS_REL}">'
                f'<w:body>{body}{section}</w:body></w:document>')

    def style(style_id, name, kind='paragraph', extra=''):
        return (f'<w:style w:type="{kind}" w:styleId="{style_id}"><w:name w:val="{name}"/>'
                f'{extra}</w:style>')

    styles = (f'{XML_HEADER}<w:styles xmlns:w="{NS_WORD}">'
              + style('Normal', 'Normal', extra='<w:rPr><w:sz w:val="22"/></w:rPr>')
              + style('Title', 'Title', extra='<w:basedOn w:val="Normal"/>'
                      '<w:rPr><w:b/><w:sz w:val="48"/></w:rPr>')
              + style('Heading1', 'heading 1', extra='<w:basedOn w:val="Normal"/>'
                      '<w:pPr><w:spacing w:before="240"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr>')
              + style('TableGrid', 'Table Grid', kind='table', extra=(
                  '<w:tblPr><w:tblBorders>'
                  + ''.join(f'<w:{side} w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
                            for side in ('top', 'left', 'bottom', 'right', 'insideH', 'insideV'))
                  + '</w:tblBorders></w:tblPr>'))
              + '</w:styles>')
    types = content_types([
        ('/word/document.xml',
         'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'),
        ('/word/styles.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml'),
    ])
    return [
        ('[Content_Types].xml', types),
        ('_rels/.rels', relationships([('rId1', REL_OFFICE_DOCUMENT, 'word/document.xml')])),
        ('word/document.xml', document),
        ('word/_rels/document.xml.rels', relationships([('rId1', REL_STYLES, 'styles.xml')])),
        ('word/styles.xml', styles),
    ]


# --- logo ------------------------------------------------------------------------------------------

LOGO_WIDTH, LOGO_HEIGHT = 1124, 944
BACKGROUND = (255, 255, 255, 0)
BRAND = (23, 60, 110, 255)
ACCENT = (240, 140, 30, 255)


def logo_pixel(x, y):
    """A ring (the O of OSTREL) with an orange wing crossing it, on a transparent background."""
    cx, cy = LOGO_WIDTH / 2, LOGO_HEIGHT / 2
    distance = math.hypot(x - cx, y - cy)
    # The wing: a band rising from lower left to upper right, inside the ring's outer circle.
    if distance < 420 and abs((y - cy) + 0.6 * (x - cx)) < 38 and x > cx + 40:
        return ACCENT
    if 300 <= distance <= 420:
        return BRAND
    return BACKGROUND


def png_bytes():
    raw = bytearray()
    for y in range(LOGO_HEIGHT):
        raw.append(0)  # filter type None for every row
        previous, run_bytes = None, b''
        row = bytearray()
        for x in range(LOGO_WIDTH):
            pixel = logo_pixel(x + 0.5, y + 0.5)
            if pixel is not previous:
                run_bytes, previous = bytes(pixel), pixel
            row += run_bytes
        raw += row

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack('>IIBBBBB', LOGO_WIDTH, LOGO_HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
            + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_out = Path(__file__).resolve().parent.parent / 'templates' / 'demo'
    parser.add_argument('--out', type=Path, default=default_out, help='folder to write the files to')
    out = parser.parse_args(argv).out
    out.mkdir(parents=True, exist_ok=True)
    write_package(out / 'calculate_mass.xlsx', spreadsheet_parts())
    write_package(out / 'report_template.docx', word_parts())
    (out / 'ostrel-logo.png').write_bytes(png_bytes())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
