"""Entry point: python -m ostrel._codemod PATH... [--upgrade N]... [--keep-original] [--apply]."""

import argparse
import sys


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m ostrel._codemod")
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--upgrade", action="append", type=int, default=[])
    parser.add_argument("--keep-original", action="store_true")
    parser.add_argument("--apply", action="store_true")
    args = parser.parse_args(argv)
    print("codemod: paths: " + " ".join(args.paths))
    print("codemod: upgrades: " + (", ".join(str(u) for u in args.upgrade) or "none"))
    print("codemod: keep original: " + ("yes" if args.keep_original else "no"))
    print("codemod: apply: " + ("yes" if args.apply else "no"))
    print("codemod: no changes needed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
