// The simulated driver, preloaded into every process of the simulated server.
