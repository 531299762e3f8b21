# SPDX-License-Identifier: MIT
# Sourced (. packaging/debian-flags.sh) before configuring the Debian
# package: exports Debian's build flags, with every hardening feature unless
# DEB_BUILD_MAINT_OPTIONS says otherwise, the way debhelper hands them to
# CMake: CPPFLAGS in front of CFLAGS and CXXFLAGS. DEB_*_APPEND and the other
# variables of dpkg-buildflags count.
DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
export DEB_BUILD_MAINT_OPTIONS
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
