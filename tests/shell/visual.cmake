# Whole-window rendering faults: graphics effects nested inside one another anywhere in the program's widgets.
qv_add_test(test_effect_nesting LABEL shell SOURCES test_effect_nesting.cpp LIBS qv_shell_ui)
