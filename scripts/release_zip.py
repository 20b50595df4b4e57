"""Writes the zip archive that `ostrel-cli upgrade` installs: one entry, the executable.

    release_zip.py ARCHIVE EXECUTABLE NAME EPOCH

The entry NAME holds EXECUTABLE's bytes with mode 0755 and the time EPOCH (seconds since 1970,
SOURCE_DATE_EPOCH), deflated at level 9, with no extra fields: the archive depends on nothing
but the executable's bytes, the name and the time.
"""

import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01, the earliest time a zip entry can carry


def main(archive, executable, name, epoch):
    stamp = time.gmtime(max(int(epoch), ZIP_EARLIEST))[:6]
    info = zipfile.ZipInfo(name, stamp)
    info.create_system = 3  # Unix: the high 16 bits of external_attr are the mode
    info.external_attr = (0o100755 << 16)
    info.compress_type = zipfile.ZIP_DEFLATED
    with open(executable, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(archive, "w") as zf:
        zf.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
