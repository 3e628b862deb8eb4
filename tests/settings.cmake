tessarin_gtest(settings_file-test settings_file-test.cc LIBS tessarin_settings)
