"""Code modifier of the SDK stand-in: reports what it was asked to do and changes nothing."""
