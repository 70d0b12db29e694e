# The Wine environment of the scripts beside this file, sourced by them. BLOCK_WINE_PREFIX
# picks the prefix (default: build/wine/default in the source tree, never the source tree
# itself). A prefix takes its locale from LC_ALL when its wineserver starts and keeps it
# while that server runs.
export WINEDEBUG=-all
export WINEARCH=win32
export WINEPREFIX=${BLOCK_WINE_PREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wine/default}
export WINEDLLOVERRIDES="mscoree,mshtml="
