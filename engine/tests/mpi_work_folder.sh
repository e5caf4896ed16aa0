# Sourced by the MPI test scripts: a temporary working folder holding the
# physics tables and the example job cut to 300,000 histories, the current
# folder from here on; $result names the job's result file. Expects $root
# (the repository) and sets $work.
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# Open MPI refuses to start as root without these.
if [ "$(id -u)" -eq 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
cp "$root"/data/ICRUSoft.dat "$root"/data/AirMUtr.dat "$root"/data/Mus.dat "$work"/
# Line 8 holds the number of histories.
sed '8s/.*/3.000E+05\r/' "$root"/example/joken.dat > "$work"/joken.dat
cd "$work"
result=$(sed -n 2p joken.dat | tr -d '\r')
