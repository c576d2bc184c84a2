# Keyboard focus rings of the kit's controls, the Theme's contrast pairs, and moving a frameless window.
qv_add_test(test_focus_ring LABEL kit SOURCES test_focus_ring.cpp LIBS qv_kit)
