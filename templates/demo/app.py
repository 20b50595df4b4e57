"""This file is the entry point of your app: it defines the entity types of the app and one or more
initial entities that exist as soon as the app is installed.

Each entity type has a controller (the class that holds the views and the logic) and a
parametrization (the input fields that the user sees in the editor). Read through this file from top
to bottom: every section explains one feature of the SDK, with a link to its documentation.

Documentation: https://docs.ostrel.io/docs/getting-started/
"""
import datetime
from io import BytesIO
from pathlib import Path

from ostrel import Color
from ostrel import File
from ostrel import InitialEntity
from ostrel import OstrelController
from ostrel import UserError
from ostrel.external.spreadsheet import SpreadsheetCalculation
from ostrel.external.spreadsheet import SpreadsheetCalculationInput
from ostrel.external.word import WordFileImage
from ostrel.external.word import WordFileTag
from ostrel.external.word import render_word_file
from ostrel.geometry import CircularExtrusion
from ostrel.geometry import Extrusion
from ostrel.geometry import Line
from ostrel.geometry import Material
from ostrel.geometry import Point
from ostrel.geometry import SquareBeam
from ostrel.parametrization import DateField
from ostrel.parametrization import DownloadButton
from ostrel.parametrization import DynamicArray
from ostrel.parametrization import FileField
from ostrel.parametrization import GeoPointField
from ostrel.parametrization import IntegerField
from ostrel.parametrization import IsEqual
from ostrel.parametrization import LineBreak
from ostrel.parametrization import Lookup
from ostrel.parametrization import NumberField
from ostrel.parametrization import OptionField
from ostrel.parametrization import OptionListElement
from ostrel.parametrization import OstrelParametrization
from ostrel.parametrization import Section
from ostrel.parametrization import Step
from ostrel.parametrization import Table
from ostrel.parametrization import TextAreaField
from ostrel.parametrization import TextField
from ostrel.result import DownloadResult
from ostrel.utils import convert_word_to_pdf
from ostrel.views import DataGroup
from ostrel.views import DataItem
from ostrel.views import DataStatus
from ostrel.views import GeometryResult
from ostrel.views import GeometryView
from ostrel.views import ImageResult
from ostrel.views import ImageView
from ostrel.views import MapLegend
from ostrel.views import MapPoint
from ostrel.views import MapResult
from ostrel.views import MapView
from ostrel.views import PDFResult
from ostrel.views import PDFView
from ostrel.views import PlotlyAndDataResult
from ostrel.views import PlotlyAndDataView

from _text_elements import calculate_text1
from _text_elements import calculate_text2
from _text_elements import design_text1
from _text_elements import design_text2
from _text_elements import evaluate_text
from _text_elements import introduction_text1
from _text_elements import introduction_text2
from _text_elements import report_download_text1
from _text_elements import report_download_text2
from _text_elements import report_section_text
from _text_elements import report_upload_text1
from _text_elements import report_upload_text2
from _text_elements import research_text1
from _text_elements import research_text2

APP_FOLDER = Path(__file__).parent

# Maximum mass (kg) that each norm allows; used by the unity check of the 'Calculate' step.
NORM_A_MAX = 500
NORM_B_MAX = 750
NORM_C_MAX = 1000

NORM_MAX_MASS = {
    'A': NORM_A_MAX,
    'B': NORM_B_MAX,
    'C': NORM_C_MAX,
}


def get_color(value: int) -> Color:
    """Returns a colour between red (0) and blue (100) for a measurement value.

    Plain Python functions like this one are easy to unit test: see tests/test_get_color.py.
    """
    if 0 <= value <= 100:
        return Color(255 - int(value / 100 * 255), 20, int(value / 100 * 255))
    raise ValueError(f"value ({value}) must be between 0 - 100")


def calculate_mass_from_spreadsheet(volume, density):
    """Evaluates calculate_mass.xlsx with the SDK's spreadsheet calculation.

    The workbook reads its inputs from the sheet 'ostrel-input-sheet' and writes its outputs to the
    sheet 'ostrel-output-sheet'. See https://docs.ostrel.io/docs/guides/integrations/spreadsheet/
    """
    inputs = [
        SpreadsheetCalculationInput('volume', volume),
        SpreadsheetCalculationInput('density', density),
    ]
    spreadsheet = SpreadsheetCalculation.from_path(APP_FOLDER / 'calculate_mass.xlsx', inputs)
    result = spreadsheet.evaluate(include_filled_file=False)
    return result.values['mass']


def unity_check_status(unity_check):
    """Maps a unity check (%) to the status shown in the data view."""
    if unity_check > 100:
        return DataStatus.ERROR
    if unity_check > 80:
        return DataStatus.WARNING
    return DataStatus.SUCCESS


def unity_check_color(unity_check):
    """Maps a unity check (%) to the colour of its bar in the chart."""
    if unity_check > 100:
        return 'red'
    if unity_check > 80:
        return 'orange'
    return 'green'


# ---------------------------------------------------------------------------------------------------
# Parametrization: the input fields of the editor, grouped in steps.
# See https://docs.ostrel.io/docs/guides/fundamentals/parametrization/
# ---------------------------------------------------------------------------------------------------
class Parametrization(OstrelParametrization):
    """Six steps lead the user from an introduction to a generated report."""

    introduction = Step('Introduction', views=['png_view'])
    introduction.text1 = introduction_text1
    introduction.text_field = TextField('TextField')
    introduction.text2 = introduction_text2

    research = Step('Research', views=['map_view'])
    research.text1 = research_text1
    research.measurement = IntegerField('Measurement', min=0, max=100)
    research.location = GeoPointField('Location')
    research.text2 = research_text2

    design = Step('Design', views=['geometry_view'])
    design.text1 = design_text1
    design.shape = OptionField(
        'Shape',
        options=['Circle', 'Rectangle', 'Triangle'],
        default='Circle',
        variant='radio-inline',
    )
    design.line_break = LineBreak()
    design.height = NumberField('Height', suffix='m', min=1, max=10)
    design.diameter = NumberField(
        'Diameter', suffix='m', min=0.1, visible=IsEqual(Lookup('design.shape'), 'Circle')
    )
    design.width = NumberField(
        'Width', suffix='m', min=0.1, visible=IsEqual(Lookup('design.shape'), 'Rectangle')
    )
    design.length = NumberField(
        'Length', suffix='m', min=0.1, visible=IsEqual(Lookup('design.shape'), 'Rectangle')
    )
    design.side = NumberField(
        'Side', suffix='m', min=0.1, visible=IsEqual(Lookup('design.shape'), 'Triangle')
    )
    design.red = NumberField('Red', min=0, max=255, step=1, default=100, variant='slider')
    design.green = NumberField('Green', min=0, max=255, step=1, default=100, variant='slider')
    design.blue = NumberField('Blue', min=0, max=255, step=1, default=100, variant='slider')
    design.text2 = design_text2

    calculate = Step('Calculate', views=['calculate_python', 'calculate_spreadsheet'])
    calculate.text1 = calculate_text1
    calculate.cases = DynamicArray('Cases', min=1, row_label='Case')
    calculate.cases.volume = NumberField('Volume', suffix='m³', min=0.1, max=1, step=0.1, default=0.3)
    calculate.cases.density = NumberField('Density', suffix='kg/m³', min=0, max=3000, default=1000)
    calculate.cases.norm = OptionField(
        'Norm',
        options=[
            OptionListElement('A', f'A (max. {NORM_A_MAX} kg)'),
            OptionListElement('B', f'B (max. {NORM_B_MAX} kg)'),
            OptionListElement('C', f'C (max. {NORM_C_MAX} kg)'),
        ],
        default='A',
    )
    calculate.text2 = calculate_text2

    report = Step('Report', views=['pdf_view'])
    report.section = Section('This is a section (click to expand/collapse)')
    report.section.text = report_section_text

    report.download = Section('Download')
    report.download.text1 = report_download_text1
    report.download.date = DateField('Date')
    report.download.authors = Table('Authors')
    report.download.authors.first_name = TextField('First name')
    report.download.authors.last_name = TextField('Last name')
    report.download.authors.organization = TextField('Organization')
    report.download.authors.email = TextField('Email')
    report.download.remarks = TextAreaField('Additional Remarks', default='No remarks.')
    report.download.text2 = report_download_text2
    report.download.button = DownloadButton('Download Report (.docx)', method='download_report')

    report.upload = Section('Upload')
    report.upload.text1 = report_upload_text1
    report.upload.template = FileField('Custom Template (Optional)', file_types=['.docx'])
    report.upload.text2 = report_upload_text2

    evaluate = Step('Evaluate', views=None)
    evaluate.text = evaluate_text

    # An extra step is added the same way; uncomment these lines (and import BooleanField from
    # ostrel.parametrization) to try it:
    # extra = Step('Extra step')
    # extra.done = BooleanField('Done')


# ---------------------------------------------------------------------------------------------------
# Controller: the entity type with its views and methods.
# See https://docs.ostrel.io/docs/guides/fundamentals/controller/
# ---------------------------------------------------------------------------------------------------
class MyEntityType(OstrelController):
    """An entity type that walks through the main features of the SDK."""

    label = 'My Entity Type'
    parametrization = Parametrization

    @ImageView('View')
    def png_view(self, params, **kwargs):
        """Shows an image that is part of the app. See https://docs.ostrel.io/docs/guides/results/image/"""
        return ImageResult(File.from_path(APP_FOLDER / 'ostrel-logo.png'))

    @MapView('Map')
    def map_view(self, params, **kwargs):
        """Shows the measurement on a map. See https://docs.ostrel.io/docs/guides/results/map/"""
        features = []
        location = params.research.location
        measurement = params.research.measurement
        if location:
            if measurement is None:
                marker = MapPoint.from_geo_point(location, color=Color(0, 0, 0), icon='cross')
            else:
                marker = MapPoint.from_geo_point(
                    location,
                    color=get_color(measurement),
                    icon='pin-add',
                    title=f'Measurement: {measurement}',
                )
            features.append(marker)
        legend = MapLegend([(get_color(value), str(value)) for value in range(0, 101, 10)])
        return MapResult(features, legend=legend)

    @GeometryView('Geometry', duration_guess=1)
    def geometry_view(self, params, **kwargs):
        """Builds a 3D body from the design inputs. See https://docs.ostrel.io/docs/guides/results/geometry/"""
        design = params.design
        material = Material('Slider colour', color=Color(design.red, design.green, design.blue))
        height = self._require(design.height, 'height')
        bottom = Point(0, 0, -height / 2)
        top = Point(0, 0, height / 2)

        if design.shape == 'Circle':
            diameter = self._require(design.diameter, 'diameter')
            body = CircularExtrusion(diameter, Line(bottom, top), material=material)
        elif design.shape == 'Triangle':
            side = self._require(design.side, 'side')
            profile = [Point(side / 2, 0), Point(-side / 2, 0), Point(0, side), Point(side / 2, 0)]
            body = Extrusion(profile, Line(bottom, top), material=material)
        else:
            width = self._require(design.width, 'width')
            length = self._require(design.length, 'length')
            body = SquareBeam(width, length, height, material=material)
        return GeometryResult(body)

    @staticmethod
    def _require(value, name):
        if not value:
            raise UserError(f"Please fill in a value for '{name}'")
        return value

    @PlotlyAndDataView('Results (Python function)', duration_guess=1)
    def calculate_python(self, params, **kwargs):
        """Calculates the mass of each case in Python."""
        masses = [case.volume * case.density for case in self._cases(params)]
        return self._unity_check_result(params, masses)

    @PlotlyAndDataView('Results (SpreadsheetCalculation)', duration_guess=4)
    def calculate_spreadsheet(self, params, **kwargs):
        """Calculates the mass of each case with calculate_mass.xlsx.

        A duration guess above 3 makes the platform show an update button instead of updating the
        view on every change.
        """
        masses = [
            calculate_mass_from_spreadsheet(case.volume, case.density) for case in self._cases(params)
        ]
        return self._unity_check_result(params, masses)

    @staticmethod
    def _cases(params):
        cases = params.calculate.cases
        if not cases:
            raise UserError('Add at least 1 case.')
        return cases

    @staticmethod
    def _unity_check_result(params, masses):
        names, checks, colors, groups = [], [], [], []
        for index, (case, mass) in enumerate(zip(params.calculate.cases, masses), start=1):
            unity_check = mass / NORM_MAX_MASS[case.norm] * 100
            status = unity_check_status(unity_check)
            names.append(f'Case {index}')
            checks.append(unity_check)
            colors.append(unity_check_color(unity_check))
            groups.append(
                DataItem(
                    f'Case {index}',
                    '',
                    subgroup=DataGroup(
                        DataItem('Volume', case.volume, suffix='m³'),
                        DataItem('Density', case.density, suffix='kg/m³'),
                        DataItem('Mass', mass, suffix='kg', number_of_decimals=1),
                        DataItem('Norm', case.norm),
                        DataItem(
                            'Unity check',
                            unity_check,
                            suffix='%',
                            number_of_decimals=1,
                            status=status,
                        ),
                    ),
                )
            )
        # A chart is described as a plain dictionary in the JSON format of Plotly figures.
        figure = {
            'data': [{'type': 'bar', 'x': names, 'y': checks, 'marker': {'color': colors}}],
            'layout': {'title': {'text': 'Unity Check [%]'}},
        }
        return PlotlyAndDataResult(figure, DataGroup(*groups))

    def download_report(self, params, entity_name, **kwargs):
        """Offers the filled-in Word report for download. See https://docs.ostrel.io/docs/guides/documents/word/"""
        report = self._build_report(params, entity_name)
        return DownloadResult(report, 'report.docx')

    @PDFView('PDF', duration_guess=10, update_label='Generate Report')
    def pdf_view(self, params, entity_name, **kwargs):
        """Shows the same report converted to PDF. See https://docs.ostrel.io/docs/guides/results/pdf/"""
        report = self._build_report(params, entity_name)
        with report.open_binary() as word_file:
            pdf = convert_word_to_pdf(word_file)
        return PDFResult(file=pdf)

    @staticmethod
    def _build_report(params, entity_name):
        download = params.report.download
        date = download.date.strftime('%Y-%m-%d') if isinstance(download.date, datetime.date) else '-'
        authors = [
            {
                'first_name': author.first_name,
                'last_name': author.last_name,
                'organization': author.organization,
                'email': author.email,
            }
            for author in download.authors
        ]
        with (APP_FOLDER / 'ostrel-logo.png').open('rb') as logo:
            components = [
                WordFileTag('title', entity_name),
                WordFileTag('date', date),
                WordFileTag('authors', authors),
                WordFileTag('remarks', download.remarks),
                WordFileImage(BytesIO(logo.read()), 'image', width=30),
            ]

        uploaded = params.report.upload.template
        if uploaded:
            template = BytesIO(uploaded.file.getvalue_binary())
        else:
            template = BytesIO((APP_FOLDER / 'report_template.docx').read_bytes())
        return render_word_file(template, components)


# ---------------------------------------------------------------------------------------------------
# Initial entities: created when the app is installed, filled with the parameters of a JSON file.
# See https://docs.ostrel.io/docs/guides/fundamentals/initial-entities/
# ---------------------------------------------------------------------------------------------------
initial_entities = [
    InitialEntity('MyEntityType', name='Demo', params='my_entity.json'),
]
