"""Permissive stand-ins: any SDK name is a class whose instances accept any use."""

import importlib.abc
import importlib.machinery
import sys
import types

_classes = {}


class _StubMeta(type):
    def __getattr__(cls, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return stub_attribute(name)


class Stub(metaclass=_StubMeta):
    """Accepts any arguments; works as a decorator; compares equal by type and arguments."""

    def __init__(self, *args, **kwargs):
        self._args = args
        self._kwargs = kwargs

    def __call__(self, *args, **kwargs):
        if len(args) == 1 and not kwargs and callable(args[0]):
            return args[0]
        return Stub(*args, **kwargs)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return Stub()

    def __eq__(self, other):
        return type(self) is type(other) and self._args == other._args \
            and self._kwargs == other._kwargs

    def __hash__(self):
        return id(self)

    def __repr__(self):
        args = [repr(a) for a in self._args] + [f"{k}={v!r}" for k, v in self._kwargs.items()]
        return f"{type(self).__name__}({', '.join(args)})"


class Color:
    """An RGB colour; equal when the three components are."""

    def __init__(self, r, g, b):
        self.r, self.g, self.b = r, g, b

    def __eq__(self, other):
        return isinstance(other, Color) and (self.r, self.g, self.b) == (other.r, other.g, other.b)

    def __hash__(self):
        return hash((self.r, self.g, self.b))

    def __repr__(self):
        return f"Color({self.r}, {self.g}, {self.b})"

    @classmethod
    def black(cls):
        return cls(0, 0, 0)

    @classmethod
    def white(cls):
        return cls(255, 255, 255)

    @classmethod
    def red(cls):
        return cls(255, 0, 0)

    @classmethod
    def green(cls):
        return cls(0, 255, 0)

    @classmethod
    def blue(cls):
        return cls(0, 0, 255)


class InitialEntity:
    """An entity the platform creates when the app is first started."""

    def __init__(self, entity_type_name, *, name=None, params=None, children=None):
        self.entity_type_name = entity_type_name
        self.name = name
        self.params = params
        self.children = children or []


class OstrelParametrization:
    """Base class of an entity type's parametrization."""


class OstrelController:
    """Base class of an entity type's controller."""

    label = None
    parametrization = None
    children = None
    show_children_as = None


_known = {"Color": Color, "InitialEntity": InitialEntity, "OstrelController": OstrelController,
          "OstrelParametrization": OstrelParametrization}


def stub_attribute(name):
    """The one class that stands for `name` in every module of the package."""
    if name.startswith("__"):
        raise AttributeError(name)
    if name in _known:
        return _known[name]
    cls = _classes.get(name)
    if cls is None:
        if name.endswith(("Error", "Exception")):
            cls = type(name, (Exception,), {})
        elif name.endswith("Warning"):
            cls = type(name, (UserWarning,), {})
        else:
            cls = _StubMeta(name, (Stub,), {})
        _classes[name] = cls
    return cls


class _StubModuleLoader(importlib.abc.Loader):
    def create_module(self, spec):
        module = types.ModuleType(spec.name)
        module.__path__ = []
        module.__getattr__ = stub_attribute
        return module

    def exec_module(self, module):
        pass


class _SubmoduleFinder(importlib.abc.MetaPathFinder):
    """Makes every missing submodule of the package a module of stand-ins."""

    def __init__(self, package):
        self.prefix = package + "."

    def find_spec(self, fullname, path=None, target=None):
        # Placed last on the meta path: real files of the package are found before this.
        if not fullname.startswith(self.prefix):
            return None
        return importlib.machinery.ModuleSpec(fullname, _StubModuleLoader(), is_package=True)


def install_submodule_finder(package):
    if not any(isinstance(f, _SubmoduleFinder) for f in sys.meta_path):
        sys.meta_path.append(_SubmoduleFinder(package))
