"""Controller base class of the SDK stand-in."""

from ostrel._stub import OstrelController, stub_attribute


def __getattr__(name):
    return stub_attribute(name)
