"""Builds the synthetic app of the archive benchmark: about 5,000 files and 250 MB of mixed
text and binary content, committed to a git repository.

    python3 archive_make_app.py <folder> [--files N] [--megabytes M]
"""
import argparse
import os
import random
import subprocess

WORDS = ("def class return import self value data result print for while if else "
         "lambda yield async await with open path name index total count").split()


def text_blob(rng, size):
    lines = []
    length = 0
    while length < size:
        indent = "    " * rng.randrange(4)
        line = indent + " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 12)))
        line += f"  # {rng.randrange(10**6)}\n"
        lines.append(line)
        length += len(line)
    return "".join(lines).encode()[:size]


def binary_blob(rng, size):
    # Half noise, half repeated records: compresses partly, like images or packed data.
    noise = rng.randbytes(size // 2)
    record = rng.randbytes(64)
    return noise + (record * (size // 128 + 1))[: size - len(noise)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--megabytes", type=int, default=250)
    args = parser.parse_args()
    rng = random.Random(42)
    total = args.megabytes * 1024 * 1024
    binary_files = args.files // 10
    text_files = args.files - binary_files
    # Text files share 40 % of the bytes, binary files 60 %.
    text_size = int(total * 0.4) // text_files
    binary_size = int(total * 0.6) // binary_files
    os.makedirs(args.folder, exist_ok=True)
    for i in range(args.files):
        folder = os.path.join(args.folder, f"pkg{i % 50}", f"mod{i % 7}")
        os.makedirs(folder, exist_ok=True)
        if i < binary_files:
            data = binary_blob(rng, int(binary_size * rng.uniform(0.5, 1.5)))
            name = f"asset{i}.bin"
        else:
            data = text_blob(rng, int(text_size * rng.uniform(0.5, 1.5)))
            name = f"module{i}.py"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    env = dict(os.environ, GIT_AUTHOR_NAME="b", GIT_AUTHOR_EMAIL="b@e", GIT_COMMITTER_NAME="b",
               GIT_COMMITTER_EMAIL="b@e")
    for command in (["git", "init", "-q", "."], ["git", "add", "-A"],
                    ["git", "commit", "-q", "-m", "bench"]):
        subprocess.run(command, cwd=args.folder, env=env, check=True)


if __name__ == "__main__":
    main()
