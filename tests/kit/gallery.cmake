qv_add_test(test_gallery LABEL kit SOURCES test_gallery.cpp LIBS qv_kit ENV "QV_REDUCE_MOTION=0")
