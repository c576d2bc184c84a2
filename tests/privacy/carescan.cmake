qv_add_test(test_carescan_model LABEL carescan SOURCES test_carescan_model.cpp PrivacyFixture.h LIBS qv_privacy)
