# The front stages: virtual HDMI source, bridge, capture, processing, statistics
# and the test picture.

# Control files of any content (seeds in tests/fuzz/seeds/hdmi_source_fuzz/).
kes_add_fuzzer(hdmi_source_fuzz
  SOURCES hdmi_source_fuzz.cpp
  LIBS kes_hdmi_source kes_test_support)

if(NOT BUILD_TESTING)
  return()
endif()
kes_add_gtest(mi_sim_front_unit_test
  SOURCES hdmi_source_test.cpp pixel_convert_test.cpp scaler_test.cpp snr_test.cpp stats_test.cpp test_pattern_test.cpp
          yuv_file_test.cpp
  LIBS kes_mi_sim kes_test_support
  LABELS unit)
target_include_directories(mi_sim_front_unit_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/mi)

kes_add_gtest(mi_sim_front_threaded_test
  SOURCES vif_test.cpp vpe_test.cpp stats_live_test.cpp
  LIBS kes_mi_sim kes_test_support
  LABELS unit threaded)
target_include_directories(mi_sim_front_threaded_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/mi)

# The whole video chain from the source, judged by ffmpeg.
kes_add_gtest(mi_sim_capture_chain_test
  SOURCES capture_chain_test.cpp
  LIBS kes_sim_stream kes_test_lan
  LABELS unit threaded peer)
target_include_directories(mi_sim_capture_chain_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/mi)

# The control tool of the virtual source, run as a program.
kes_add_gtest(mi_sim_hdmi_source_tool_test
  SOURCES hdmi_source_tool_test.cpp
  LIBS kes_hdmi_source kes_test_lan
  LABELS unit
  NATIVE_CASES HdmiSourceTool.*)
target_compile_definitions(mi_sim_hdmi_source_tool_test PRIVATE KES_HDMI_SOURCE_TOOL="$<TARGET_FILE:hdmi_source>")
add_dependencies(mi_sim_hdmi_source_tool_test hdmi_source)
