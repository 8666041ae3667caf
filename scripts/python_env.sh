# Sourced by the scripts, from the project folder: PYTHON is the interpreter that the module is
# installed into and run with. It is $PYTHON (python3 by default) when that Python accepts installs.
# A distribution's own Python outside any virtual environment refuses them, as pip tells (Debian
# marks its Python with EXTERNALLY-MANAGED in the standard library's folder): then PYTHON is the
# project's own virtual environment, .venv, which setup.sh makes from BASE_PYTHON. The choice is
# exported, so that the scripts a script runs keep it (.venv may not exist yet when they start).
PYTHON=${PYTHON:-python3}
if [ "$PYTHON" != "$PWD/.venv/bin/python" ] && "$PYTHON" -c '
import os, sys, sysconfig
managed = sys.prefix == sys.base_prefix and os.path.isfile(
    os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED"))
sys.exit(0 if managed else 1)' 2>/dev/null; then
    export BASE_PYTHON=$PYTHON PYTHON=$PWD/.venv/bin/python
fi
