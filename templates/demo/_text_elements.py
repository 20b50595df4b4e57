"""The long help texts of the demo's editor, kept here so that app.py stays readable.

Each text is a `Text` field: Markdown that the editor shows between the input fields.
See https://docs.ostrel.io/docs/guides/fundamentals/parametrization/text/
"""
from ostrel.parametrization import Text

introduction_text1 = Text(
    """
# Welcome to the OSTREL demo app 👋

This app shows the main features of the OSTREL SDK, step by step. On the left you fill in the
inputs of each step; on the right you see the results that the app computes from them.

The editor of an entity type is made of **steps**. Each step has its own fields and its own views:

```python
class Parametrization(OstrelParametrization):
    introduction = Step('Introduction', views=['png_view'])
    introduction.text_field = TextField('TextField')
```

Read more: [steps](https://docs.ostrel.io/docs/guides/fundamentals/parametrization/layout/)
    """
)

introduction_text2 = Text(
    """
The view on the right is an image view that shows a file of the app:

```python
@ImageView('View')
def png_view(self, params, **kwargs):
    return ImageResult(File.from_path(APP_FOLDER / 'ostrel-logo.png'))
```

Go to the next step with the button at the bottom right.
    """
)

research_text1 = Text(
    """
# Research 🗺️

Enter a measurement between 0 and 100 and pick a location on the map. The map view places a
marker at the location, coloured by the measurement.

```python
research.measurement = IntegerField('Measurement', min=0, max=100)
research.location = GeoPointField('Location')
```
    """
)

research_text2 = Text(
    """
A map view returns its features and, optionally, a legend:

```python
@MapView('Map')
def map_view(self, params, **kwargs):
    marker = MapPoint.from_geo_point(params.research.location, color=get_color(50))
    return MapResult([marker], legend=MapLegend([(get_color(0), '0')]))
```

Read more: [map views](https://docs.ostrel.io/docs/guides/results/map/)
    """
)

design_text1 = Text(
    """
# Design 📐

Choose a shape and its dimensions; the 3D view updates on every change. Fields can be shown or
hidden depending on other fields:

```python
design.diameter = NumberField(
    'Diameter', suffix='m', min=0.1, visible=IsEqual(Lookup('design.shape'), 'Circle')
)
```
    """
)

design_text2 = Text(
    """
The sliders set the colour of the material. A geometry view returns the bodies to draw:

```python
@GeometryView('Geometry')
def geometry_view(self, params, **kwargs):
    material = Material('Slider colour', color=Color(params.design.red, 100, 100))
    return GeometryResult(SquareBeam(1, 1, 3, material=material))
```

Read more: [geometry](https://docs.ostrel.io/docs/guides/results/geometry/)
    """
)

calculate_text1 = Text(
    """
# Calculate 🧮

Add one or more cases. For each case the app computes the mass (volume × density) and checks it
against the maximum mass of the chosen norm. A dynamic array holds any number of rows:

```python
calculate.cases = DynamicArray('Cases', min=1, row_label='Case')
calculate.cases.volume = NumberField('Volume', suffix='m³', min=0.1, max=1, step=0.1)
```
    """
)

calculate_text2 = Text(
    """
The two views compute the same result: one in Python, one in the spreadsheet
`calculate_mass.xlsx`. A spreadsheet reads its inputs from the sheet 'ostrel-input-sheet' and
writes its outputs to 'ostrel-output-sheet':

```python
inputs = [SpreadsheetCalculationInput('volume', 0.3), SpreadsheetCalculationInput('density', 1000)]
result = SpreadsheetCalculation.from_path('calculate_mass.xlsx', inputs).evaluate()
mass = result.values['mass']
```

Read more: [spreadsheets](https://docs.ostrel.io/docs/guides/integrations/spreadsheet/)
    """
)

report_section_text = Text(
    """
Sections group fields and can be folded away. They are declared like steps:

```python
report.section = Section('This is a section (click to expand/collapse)')
```
    """
)

report_download_text1 = Text(
    """
# Report 📄

Fill in the details of the report. The table holds one row per author:

```python
report.download.authors = Table('Authors')
report.download.authors.first_name = TextField('First name')
```
    """
)

report_download_text2 = Text(
    """
The button below calls the method `download_report` of the controller, which fills the Word
template `report_template.docx` and returns the result as a download:

```python
report.download.button = DownloadButton('Download Report (.docx)', method='download_report')
```

Read more: [Word documents](https://docs.ostrel.io/docs/guides/documents/word/)
    """
)

report_upload_text1 = Text(
    """
Instead of the app's own template you can upload a Word file of your own. A template holds tags in
double curly braces, for example `{{ title }}`, and loops such as the row loop over the authors.
    """
)

report_upload_text2 = Text(
    """
A file field hands the uploaded file to the app:

```python
report.upload.template = FileField('Custom Template (Optional)', file_types=['.docx'])
```

The PDF view on the right shows the same report converted to PDF; press "Generate Report" to
update it.
    """
)

evaluate_text = Text(
    """
# Evaluate 🎉

You have seen the main features of the SDK: steps and fields, maps, 3D geometry, calculations in
Python and in a spreadsheet, and generated reports.

Next steps:

- change `app.py` and see the result at once while the app runs with `ostrel-cli start`;
- run the unit tests in the `tests` folder with `ostrel-cli test`;
- publish the app with `ostrel-cli publish`.

Read more: [the documentation](https://docs.ostrel.io/docs/getting-started/)
    """
)
