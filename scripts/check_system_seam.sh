#!/usr/bin/env bash
# Fails when a POSIX header or call appears in the back end outside the
# system seam's platform folder (backend/src/system/posix/) and the shell
# (backend/shell/). The test harnesses (backend/tests/, backend/fuzz/)
# drive real processes and the real disk from outside and are not checked.
# Then fails when a folder of backend/src/ includes one that is not below
# it (the layers are listed further down).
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

# Paths change form (UTF-8 text to the system's own, UTF-16 on Windows)
# only in backend/src/system/: elsewhere in the core no .native(), no
# std::filesystem::path built from a string variable or a cast, no Win32.
conversions='\.native\(\)|fs::path\((std::string|[a-z_]+\))|fs::path[[:space:]]+[a-z_]+\{std::string|#include <windows\.h>'
if git grep -nE "$conversions" -- 'backend/src/*.cpp' 'backend/src/*.h' ':!backend/src/system/'; then
  echo "path conversions outside backend/src/system/ (above): use sys::os_path and sys::utf8_path"
  exit 1
fi
echo "no path conversion outside backend/src/system/"

# Vault paths are cut at '/' by the path type alone
# (backend/src/vault/vault_path.*: parent, last segment, the parts between
# the separators): elsewhere in the core no find, rfind, find_first_of,
# find_last_of or their _not_ forms look for '/' or for a text beginning
# with it. Joining with '/' is not looked at; neither are the shell (its
# '/' cuts are in URLs and tokens), the tests or the fuzz bodies.
splits='\b(r?find|find_(first|last)(_not)?_of)\(("/|'"'"'/'"'"')'
if git grep -nE "$splits" -- 'backend/src/*.cpp' 'backend/src/*.h' \
     ':!backend/src/vault/vault_path.h' ':!backend/src/vault/vault_path.cpp'; then
  echo "paths cut at '/' by hand (above): use VaultPath or the views of vault/vault_path.h"
  exit 1
fi
echo "no path cut at '/' outside backend/src/vault/vault_path.*"

# The folders of backend/src/ include each other one way only: the
# dispatcher (main/) on top, then the commands (fs_commands/), the trash
# and snapshot logic, db/, vault/, note_meta/, system/ and common/.
declare -A below=(
  [common]=""
  [system]="common"
  [note_meta]="common system"
  [vault]="common note_meta system"
  [db]="common note_meta system vault"
  [snapshots]="common db note_meta system vault"
  [trash]="common db note_meta system vault"
  [fs_commands]="common db note_meta snapshots system trash vault"
  [main]="common db fs_commands note_meta snapshots system trash vault"
)
status=0
for dir in backend/src/*/; do
  name=$(basename "$dir")
  if [ -z "${below[$name]+set}" ]; then
    echo "backend/src/$name/ has no place among the layers in $0"
    status=1
    continue
  fi
  for used in $(grep -rhoE '^#include "[a-z_]+/' "$dir" | sed -E 's@^#include "@@; s@/$@@' | sort -u); do
    [ "$used" = "$name" ] && continue
    if [[ " ${below[$name]} " != *" $used "* ]]; then
      grep -rnE "^#include \"$used/" "$dir"
      echo "backend/src/$name/ includes $used/, which is not below it"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "backend/src/ folders include only the folders below them"
exit $status
