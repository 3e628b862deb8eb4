tessarin_gtest(field_list-test field_list-test.cc)
tessarin_gtest(field_schema-test field_schema-test.cc)
tessarin_gtest(line_file-test line_file-test.cc)
tessarin_gtest(column_convert-test column_convert-test.cc)
