# The results plot of a 160,000-point file: click to first paint, beside the
# file read alone, and a pan redraw.
if(TARGET app_ctrlmain AND TARGET plot)
  add_executable(plot_bench ${CMAKE_CURRENT_LIST_DIR}/PlotBench.cpp)
  target_link_libraries(plot_bench PRIVATE app_ctrlmain plot numeric_fields benchmark::benchmark Qt6::Test)
  # the windows take their titles from the executable's version block
  kelt_embed_version_info(plot_bench)
endif()
