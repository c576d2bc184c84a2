qv_add_test(test_image_reader LABEL duplicates SOURCES test_image_reader.cpp SimilarFixtures.cpp LIBS qv_platform)
