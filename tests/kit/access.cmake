# Keyboards and readers: the painted list's current row, keys and accessible rows; described widgets; the
# window's own buttons.
qv_add_test(test_list_access LABEL kit SOURCES test_list_access.cpp LIBS qv_kit)
