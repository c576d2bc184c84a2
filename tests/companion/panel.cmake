# The companion's panel: its rules, components, section cards, window and links to the main program.
qv_add_test(test_panel_rules LABEL companion SOURCES test_panel_rules.cpp LIBS qv_companion_panel)
qv_add_test(test_panel_components LABEL companion SOURCES test_panel_components.cpp LIBS qv_companion_panel)
add_library(qv_panel_fixtures STATIC PanelFixtures.h PanelFixtures.cpp)
target_link_libraries(qv_panel_fixtures PUBLIC qv_companion_panel qv_testsupport)
qv_add_test(test_panel_view LABEL companion SOURCES test_panel_view.cpp LIBS qv_panel_fixtures)
qv_add_test(test_panel_links LABEL companion SOURCES test_panel_links.cpp LIBS qv_panel_fixtures
  ENV "QV_APP=$<TARGET_FILE:quillotaver>")
add_dependencies(test_panel_links quillotaver)
set_tests_properties(test_panel_links PROPERTIES RESOURCE_LOCK "quillotaver-app-name;quillotaver-menu-copies;quillotaver-menu-name")
qv_add_test(test_panel_details LABEL companion SOURCES test_panel_details.cpp LIBS qv_panel_fixtures)
# The panel over the real monitor model on fixture readers.
qv_add_test(test_panel_model LABEL companion SOURCES test_panel_model.cpp LIBS qv_companion_panel qv_testsupport)
# Where the panel's window goes for a tray at each edge.
qv_add_test(test_panel_placement LABEL companion SOURCES test_panel_placement.cpp LIBS qv_companion_panel)
