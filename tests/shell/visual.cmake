# Whole-window rendering faults: graphics effects nested inside one another anywhere in the program's widgets.
qv_add_test(test_effect_nesting LABEL shell SOURCES test_effect_nesting.cpp LIBS qv_shell_ui)
# The first frame of the main window painted from layers blurred on the pool matches the serial paint. Its homes
# lie on a memory file system, whose free space (shown on the dashboard) the rest of the machine rarely moves.
qv_add_test(test_first_frame LABEL shell SOURCES test_first_frame.cpp LIBS qv_shell_ui ENV TMPDIR=/dev/shm)
