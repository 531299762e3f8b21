# SPDX-License-Identifier: MIT
"""python3 packaging/sorted-zip.py ZIP EPOCH (run by packaging/sorted-zip.cmake):
the zip written again with its members in the order of their names, each
with the time EPOCH (seconds since 1970, as UTC) and the mode it had, and
nothing of the disk it was made on: no owner, no other times. CPack takes
the members in the order in which the file system lists the folder, which
differs from one file system to another."""

import os
import sys
import time
import zipfile


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    when = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path) as made:
        members = [(member.filename, member.external_attr, made.read(member))
                   for member in made.infolist()]
    written = path + ".sorted"
    with zipfile.ZipFile(written, "w") as rewritten:
        for name, attributes, data in sorted(members, key=lambda member: member[0].encode()):
            member = zipfile.ZipInfo(name, date_time=when)
            member.create_system = 3  # Unix, whose modes the attributes hold
            member.external_attr = attributes
            member.compress_type = zipfile.ZIP_DEFLATED
            rewritten.writestr(member, data, compresslevel=9)
    os.replace(written, path)


if __name__ == "__main__":
    main()
