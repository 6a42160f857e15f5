// The default host services are built here.
