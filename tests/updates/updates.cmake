qv_add_test(test_version_compare LABEL updates SOURCES test_version_compare.cpp LIBS qv_updates)
qv_add_test(test_appcast_parser LABEL updates SOURCES test_appcast_parser.cpp LIBS qv_updates)
qv_add_test(test_store_lookup LABEL updates SOURCES test_store_lookup.cpp LIBS qv_updates qv_testsupport_net)
qv_add_test(test_update_check LABEL updates SOURCES test_update_check.cpp LIBS qv_updates qv_testsupport_net)
qv_add_test(test_loopback_https LABEL updates SOURCES test_loopback_https.cpp LIBS qv_testsupport_net)
add_dependencies(test_loopback_https loopback_https)
set_tests_properties(test_loopback_https PROPERTIES ENVIRONMENT_MODIFICATION
  "QV_LOOPBACK_TOOL=set:$<TARGET_FILE:loopback_https>")
# The system's own sources: Debian versions and package lists, and the sources over fake tools.
qv_add_test(test_package_versions LABEL updates SOURCES test_package_versions.cpp LIBS qv_updates)
qv_add_test(test_system_sources LABEL updates SOURCES test_system_sources.cpp SystemSourcesFixture.h
  LIBS qv_updates qv_testsupport_net)
