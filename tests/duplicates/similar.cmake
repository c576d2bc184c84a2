# Its HEIC fixtures are made with libheif's encoder.
qv_add_test(test_image_reader LABEL duplicates SOURCES test_image_reader.cpp SimilarFixtures.cpp LIBS qv_platform PkgConfig::HEIF)
qv_add_test(test_similar_scanner LABEL duplicates SOURCES test_similar_scanner.cpp SimilarFixtures.cpp LIBS qv_duplicates)
qv_add_test(test_thumb_cache LABEL duplicates SOURCES test_thumb_cache.cpp SimilarFixtures.cpp LIBS qv_duplicates)
qv_add_test(test_photo_library LABEL duplicates SOURCES test_photo_library.cpp SimilarFixtures.cpp LIBS qv_duplicates)
qv_add_test(test_reading_keeps_atime LABEL duplicates SOURCES test_reading_keeps_atime.cpp SimilarFixtures.cpp
  LIBS qv_duplicates qv_largefiles qv_privacy qv_kit)
