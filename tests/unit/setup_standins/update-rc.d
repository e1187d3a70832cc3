#!/bin/bash
# Stand-in for `update-rc.d ssh disable`, noted in $KORMAL_SETUP_STATE/calls. With the file
# way-out-signals it first sends what a Ctrl+C and a kill would: INT to its process group, TERM
# and HUP to set-up.
state=$KORMAL_SETUP_STATE
echo "update-rc.d $*" >>"$state/calls"
if [ -e "$state/way-out-signals" ]; then
  kill -INT 0
  kill -TERM "$PPID"
  kill -HUP "$PPID"
  sleep 0.2
fi
[ "$2" != disable ] || echo K >"$state/ssh-sysv"
