qv_add_test(test_paint LABEL kit SOURCES test_paint.cpp LIBS qv_kit)
