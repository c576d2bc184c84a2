qv_add_test(test_space_category LABEL spacemap SOURCES test_space_category.cpp LIBS qv_spacemap)
qv_add_test(test_treemap LABEL spacemap SOURCES test_treemap.cpp LIBS qv_spacemap)
qv_add_test(test_space_scanner LABEL spacemap SOURCES test_space_scanner.cpp LIBS qv_spacemap TIMEOUT 300)
qv_add_test(test_space_cache LABEL spacemap SOURCES test_space_cache.cpp LIBS qv_spacemap PkgConfig::PLIST)
