# The application-wide scroll bar style and the card's shadow sibling.
qv_add_test(test_kit_chrome LABEL kit SOURCES test_kit_chrome.cpp LIBS qv_kit)
