"""Local stand-in of the Ostrel platform for end-to-end tests and the demo."""

from .faults import oversized_json
from .server import FILES_HOST, STORAGE_HOST, STORAGE_MIRROR_HOST, SYSTEM_HOST, Sandbox

__all__ = ["Sandbox", "SYSTEM_HOST", "STORAGE_HOST", "STORAGE_MIRROR_HOST", "FILES_HOST",
           "oversized_json"]
