# The companion's records, formatters, health score and recommendations.
qv_add_test(test_helper_records LABEL companion SOURCES test_helper_records.cpp LIBS qv_companion_monitor)
qv_add_test(test_helper_health LABEL companion SOURCES test_helper_health.cpp LIBS qv_companion_monitor)
# The readers of the tools' output, on texts in the tools' own formats.
qv_add_test(test_helper_parsers LABEL companion SOURCES test_helper_parsers.cpp LIBS qv_companion_monitor)
