# The skin-button suite loads the generated main-window pictures.
add_dependencies(test_shell_skin_button art)
