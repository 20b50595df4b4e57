"""Parametrization base class and fields of the SDK stand-in."""

from ostrel._stub import OstrelParametrization, stub_attribute


def __getattr__(name):
    return stub_attribute(name)
