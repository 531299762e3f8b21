# SPDX-License-Identifier: MIT
# The stages, in the order tests/run-all runs them, and the architectures of
# the cross stage by the triples of Debian's cross compilers: big-endian
# 64-bit (s390x), 32-bit ARM (armhf, unsigned char), 32-bit x86 (i386, x87
# floats) and 64-bit MIPS (mips64el, 128 signals, numbered otherwise).
# Sourced by tests/run-all and tests/setup-machine.
all_stages=(lint default bare faults asan debug utf8 package debian source reproducible cross windows web)
cross_triples=(s390x-linux-gnu arm-linux-gnueabihf i686-linux-gnu mips64el-linux-gnuabi64)
