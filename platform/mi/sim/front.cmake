# The front of the simulated SoC: the virtual HDMI source and its bridge (SNR),
# capture (VIF), processing (VPE), the statistics tables, and the test picture.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KES_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)

# The control file of the virtual source; the control tool links it alone.
add_library(kes_hdmi_source STATIC sim/hdmi_source.cpp)
target_link_libraries(kes_hdmi_source PUBLIC kes_mi)

# The test picture and its reader, for the sim and for tests that decode streams.
add_library(kes_test_pattern STATIC sim/test_pattern.cpp)
target_link_libraries(kes_test_pattern PUBLIC kes_mi PRIVATE kes_pixel_convert)

target_sources(kes_mi_sim PRIVATE
  sim/scaler.cpp
  sim/snr.cpp
  sim/stats.cpp
  sim/vif.cpp
  sim/vpe.cpp
  sim/yuv_file.cpp)
target_link_libraries(kes_mi_sim PUBLIC kes_hdmi_source kes_test_pattern PRIVATE PkgConfig::KES_SWSCALE)
