"""The binary files of the demo template: valid Office packages with the described parts, the logo
at its size, and a generator that reproduces the committed bytes."""

import struct
import subprocess
import sys
import zipfile
from pathlib import Path
from xml.etree import ElementTree

REPO = Path(__file__).resolve().parents[2]
DEMO = REPO / "templates" / "demo"
SHEET_NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
            "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
REL_NS = {"p": "http://schemas.openxmlformats.org/package/2006/relationships"}
WORD_NS = {"w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}


def open_package(path):
    package = zipfile.ZipFile(path)
    assert package.testzip() is None
    names = package.namelist()
    assert "[Content_Types].xml" in names and "_rels/.rels" in names
    for name in names:
        if name.endswith((".xml", ".rels")):
            ElementTree.fromstring(package.read(name))  # every part is well-formed XML
    return package


def workbook_cells(path):
    """Sheet name -> {cell reference: text or "=" + formula}, resolved through the package's
    relationships and shared strings."""
    package = open_package(path)
    rels = ElementTree.fromstring(package.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): "xl/" + r.get("Target") for r in rels.findall("p:Relationship", REL_NS)}
    strings = [si.findtext("m:t", namespaces=SHEET_NS) for si in
               ElementTree.fromstring(package.read("xl/sharedStrings.xml")).findall("m:si", SHEET_NS)]
    workbook = ElementTree.fromstring(package.read("xl/workbook.xml"))
    sheets = {}
    for sheet in workbook.find("m:sheets", SHEET_NS):
        part = targets[sheet.get(f"{{{SHEET_NS['r']}}}id")]
        cells = {}
        for cell in ElementTree.fromstring(package.read(part)).iter(f"{{{SHEET_NS['m']}}}c"):
            formula = cell.findtext("m:f", namespaces=SHEET_NS)
            if formula is not None:
                cells[cell.get("r")] = "=" + formula
            elif cell.get("t") == "s":
                cells[cell.get("r")] = strings[int(cell.findtext("m:v", namespaces=SHEET_NS))]
        sheets[sheet.get("name")] = cells
    return sheets


def test_spreadsheet_has_the_three_sheets_and_the_mass_formula():
    sheets = workbook_cells(DEMO / "calculate_mass.xlsx")
    assert list(sheets) == ["ostrel-input-sheet", "calculation", "ostrel-output-sheet"]
    header = {"A1": "Parameters", "B1": "Units", "C1": "Comment", "D1": "Values"}
    inputs = sheets["ostrel-input-sheet"]
    assert header.items() <= inputs.items()
    assert (inputs["A2"], inputs["A3"]) == ("volume", "density")
    assert "D2" not in inputs and "D3" not in inputs  # values left empty
    calculation = sheets["calculation"]
    assert calculation["A1"] == "mass"
    assert calculation["B1"] == "='ostrel-input-sheet'!D2*'ostrel-input-sheet'!D3"
    outputs = sheets["ostrel-output-sheet"]
    assert header.items() <= outputs.items()
    assert (outputs["A2"], outputs["D2"]) == ("mass", "=calculation!B1")


def test_report_template_has_the_placeholders_and_the_author_row_loop():
    package = open_package(DEMO / "report_template.docx")
    document = ElementTree.fromstring(package.read("word/document.xml"))
    paragraphs = ["".join(t.text or "" for t in p.iter(f"{{{WORD_NS['w']}}}t"))
                  for p in document.iter(f"{{{WORD_NS['w']}}}p")]
    text = "\n".join(paragraphs)
    for tag in ("title", "date", "remarks", "image"):
        assert "{{ " + tag + " }}" in text
    rows = [[cell for cell in ("".join(t.text or "" for t in tc.iter(f"{{{WORD_NS['w']}}}t"))
                               for tc in tr.findall("w:tc", WORD_NS))]
            for tr in document.iter(f"{{{WORD_NS['w']}}}tr")]
    assert rows[0] == ["First name", "Last name", "Organization", "Email"]
    assert rows[1][0] == "{%tr for author in authors %}"
    assert rows[2] == ["{{ author.first_name }}", "{{ author.last_name }}",
                       "{{ author.organization }}", "{{ author.email }}"]
    assert rows[3][0] == "{%tr endfor %}"
    # The credits heading comes right before the image placeholder.
    assert paragraphs[paragraphs.index("{{ image }}") - 1] == "Credits"


def test_logo_is_a_png_of_1124_by_944_pixels():
    data = (DEMO / "ostrel-logo.png").read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert (length, kind) == (13, b"IHDR")
    assert struct.unpack(">II", data[16:24]) == (1124, 944)


def test_generator_reproduces_the_committed_files(tmp_path):
    subprocess.run([sys.executable, str(REPO / "scripts" / "gen_demo_assets.py"), "--out",
                    str(tmp_path)], check=True)
    for name in ("calculate_mass.xlsx", "report_template.docx", "ostrel-logo.png"):
        assert (tmp_path / name).read_bytes() == (DEMO / name).read_bytes(), name


def test_demo_python_files_compile_and_define_the_described_names():
    import ast
    text_elements = ast.parse((DEMO / "_text_elements.py").read_text())
    fields = [t.id for node in text_elements.body if isinstance(node, ast.Assign)
              for t in node.targets]
    assert fields == ["introduction_text1", "introduction_text2", "research_text1",
                      "research_text2", "design_text1", "design_text2", "calculate_text1",
                      "calculate_text2", "report_section_text", "report_download_text1",
                      "report_download_text2", "report_upload_text1", "report_upload_text2",
                      "evaluate_text"]
    ast.parse((DEMO / "app.py").read_text())
    config = (DEMO / "ostrel.config.toml").read_text().splitlines()
    assert config[-1] == "app_type = 'simple'  # 'simple' | 'tree'"
