"""Stand-in for the platform SDK, served by the sandbox's package index.

It offers the names app code imports: the real base classes the templates derive from, and a
permissive stand-in for every other name, in this package and in any submodule of it.
"""

from ostrel._stub import Color, InitialEntity, install_submodule_finder, stub_attribute

__version__ = "0.0.0"  # replaced when the wheel is built

install_submodule_finder(__name__)


def __getattr__(name):
    return stub_attribute(name)
