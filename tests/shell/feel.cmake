# How the window feels: the minimum size fits every finished screen, and the keyboard reaches everything.
qv_add_test(test_window_fit LABEL shell SOURCES test_window_fit.cpp LIBS qv_shell_ui)
qv_add_test(test_keyboard LABEL shell SOURCES test_keyboard.cpp LIBS qv_shell_ui)
