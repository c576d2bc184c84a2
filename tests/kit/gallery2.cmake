qv_add_test(test_gallery2 LABEL kit SOURCES test_gallery2.cpp LIBS qv_kit)
