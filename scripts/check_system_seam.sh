#!/usr/bin/env bash
# Fails when a POSIX header or call appears in the back end outside the
# system seam's platform folder (backend/src/system/posix/) and the shell
# (backend/shell/). The test harnesses (backend/tests/, backend/fuzz/)
# drive real processes and the real disk from outside and are not checked.
set -uo pipefail
cd "$(dirname "$0")/.."
headers='#include <(unistd|fcntl|dirent|pthread|pwd|grp|poll|signal|spawn|dlfcn|termios|sys/[a-z_]+)\.h>'
calls='(^|[^:[:alnum:]_.>])::(open|read|write|close|stat|lstat|fstat|rename|link|unlink|mkdir|rmdir|chmod|fchmod|fsync)[[:space:]]*\('
calls+='|\b(openat|fstatat|statx|renameat2?|linkat|unlinkat|fdopendir|opendir|readdir|closedir|dirfd|realpath|getpid|getuid|geteuid|getpwuid|fork|waitpid|_exit|mkdtemp|pthread_[a-z_]+)[[:space:]]*\('
names='\b(S_IS(DIR|REG|LNK)|S_IFMT|st_mtim|st_mode|AT_FDCWD|O_RDONLY|O_WRONLY|O_CREAT|O_NOFOLLOW|RENAME_NOREPLACE|DIR[[:space:]]*\*)'
if git grep -nE "$headers|$calls|$names" -- 'backend/*.cpp' 'backend/*.h' \
     ':!backend/src/system/posix/' ':!backend/shell/' ':!backend/tests/' ':!backend/fuzz/'; then
  echo "POSIX headers or calls outside backend/src/system/posix/ and backend/shell/ (above)"
  exit 1
fi
echo "no POSIX header or call outside backend/src/system/posix/ and backend/shell/"
