# The shell in each emulator that tools/xsession.py starts:
#   bash tools/xshell.sh RUN_FOLDER ROWS COLUMNS PROGRAM [AFTER_LINES]
# In RUN_FOLDER it waits for the emulator to have ROWS x COLUMNS cells, marks the first
# and the last cell and shows the emulator's 16 colours (from which the cells are found in
# the window's picture), waits for "go", then runs PROGRAM under script(1): every byte it
# writes lands in log, what it reads in input, the timing of both in timing. Then it
# records the exit status and `stty -a` of its terminal, writes AFTER_LINES lines of its
# own and asks for a line ("after> "), kept in after, to show that the emulator takes
# plain typing again.
run=$1 rows=$2 columns=$3 program=$4 after_lines=${5:-0}
echo $$ >"$run/shell.pid"
cd "$run" || exit 1
tty >tty
# Some emulators settle their size a moment after they start.
for i in $(seq 40); do [ "$(stty size)" = "$rows $columns" ] && break; sleep 0.1; done
stty size >size
read -r r c <size
printf '\033[?25l\033[0m\033[H\033[2J\033[101m \033[%d;%dH \033[0m' "$r" "$c"
# The 16 colours of the emulator's palette, from the 21st cell from the right of row 2.
printf '\033[2;%dH' $((c - 20))
for n in 40 41 42 43 44 45 46 47 100 101 102 103 104 105 106 107; do printf '\033[%dm ' "$n"; done
printf '\033[0;7m \033[0m '  # and its own foreground and background
touch marked
for i in $(seq 1200); do [ -e go ] && break; sleep 0.05; done
printf '\033[?25h\033[H\033[2J'
echo "TERM=$TERM COLORTERM=${COLORTERM:-}" >env
# script(1) takes a command line for the shell: the program's path reaches it as a value,
# never as a part of that line.
ZOL_X_PROGRAM=$program script -qfe -O log -I input -T timing \
  -c 'program=$ZOL_X_PROGRAM; unset ZOL_X_PROGRAM; "$program"; echo $? >status; stty -a >stty.part'
for ((i = 1; i <= after_lines; i++)); do printf 'shell line %s after the program\n' "$i"; done
mv stty.part stty
printf "after> "; IFS= read -r line; printf "%s\n" "$line" >after
sleep 600
