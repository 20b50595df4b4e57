from ostrel.core import OstrelController
from ostrel.parametrization import OstrelParametrization


class Parametrization(OstrelParametrization):
    pass


class Controller(OstrelController):
    label = 'My Entity Type'
    parametrization = Parametrization
