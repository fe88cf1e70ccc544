# The two commands of the README: `make run` and `make test`. Each installs what is
# missing, configures and builds first.
BUILD    ?= build
JOBS     ?= 2
# What the program needs to build; the tests and `make run` need the rest.
BUILD_PACKAGES := g++ cmake pkg-config make libcpp-httplib-dev libsoci-dev libboost-dev libsqlite3-dev \
            libpq-dev libsodium-dev nlohmann-json3-dev libhpdf-dev libxlsxwriter-dev libcurl4-openssl-dev
# dpkg-dev gives dpkg-shlibdeps, which the package build and its test need.
PACKAGES := $(BUILD_PACKAGES) postgresql sqlite3 libgtest-dev libgmock-dev libbenchmark-dev \
            chromium poppler-utils python3-openpyxl dpkg-dev nginx clang libclang-rt-14-dev
DEMO_DB  := Brix Talvik 2009.db

.PHONY: all deps bench-deps scan-deps package-deps build run test test-sanitized bench scan soak soak-fuzz soak-load package clean

all: build

# Installs the Debian packages of the list that are missing (as root), or says how.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y --no-install-recommends $$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))
	@if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm; \
	  else echo "Missing node and npm. Run: sudo apt-get install -y nodejs npm"; exit 1; fi; \
	fi

# The browser tests drive Chromium with playwright-core (no browser download of its own).
tests/browser/node_modules: tests/browser/package.json tests/browser/package-lock.json
	cd tests/browser && npm ci --no-audit --no-fund
	touch $@

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ ! -f "$(DEMO_DB)" ]; then \
	  echo "Creating the demonstration database (first run)..."; \
	  ./$(BUILD)/app/corvane demo-data --persons 200 --days 400 | tee demo-users.txt; \
	fi
	./$(BUILD)/app/corvane serve

test: build tests/browser/node_modules
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitized

# The same tests built once more with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# together with the fuzz targets, which run a few seconds each over their corpus. Chromium and
# the package test are left to the plain build: they test the same binary's pages, only slower.
SANITIZE_BUILD := $(BUILD)-sanitize
export ASAN_OPTIONS  := detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1

$(SANITIZE_BUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCORVANE_SANITIZE=ON

test-sanitized: deps $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^(browser|package)\.'

# The fuzz targets of the checked build, each for FUZZ_SECONDS (tests/fuzz/soak.py): the runs,
# coverage and corpus of each, and any crash, hang or sanitizer report, which fails the soak. The
# inputs they find are kept in $(SANITIZE_BUILD)/tests/fuzz/soak, not in the source tree. FUZZ_JOBS
# targets run at a time.
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= 2
export FUZZ_JOBS

soak-fuzz: deps $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzz_targets
	python3 tests/fuzz/soak.py $(SANITIZE_BUILD) $(FUZZ_SECONDS)

# The HTTP benchmark (bench/http/run.py) drives the server with wrk beside nginx.
BENCH_PACKAGES := wrk nginx

bench-deps: deps
	$(call install_missing,$(BENCH_PACKAGES))

# BENCH_SECONDS and BENCH_ROUNDS shorten the HTTP benchmark (see bench/http/run.py).
bench: bench-deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DCORVANE_BENCH=ON -DCORVANE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	python3 bench/http/run.py $(BUILD)-bench

# The security scans (tests/scan/run.py): sqlmap and wapiti against a signed-on server on
# loopback, summed up in $(BUILD)/scan-results.txt. Not part of `make test`. SCAN_QUICK=1
# scans a handful of web items only.
SCAN_PACKAGES := sqlmap wapiti python3

scan-deps: deps
	$(call install_missing,$(SCAN_PACKAGES))

scan: scan-deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target corvane
	python3 tests/scan/run.py $(BUILD)

# The Debian package, from a Release tree of the program alone:
# build-package/corvane_<version>_<architecture>.deb. dpkg-shlibdeps (dpkg-dev) works out the
# libraries it depends on.
PACKAGE_BUILD := build-package

package-deps:
	$(call install_missing,$(BUILD_PACKAGES) dpkg-dev)

package: package-deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target corvane
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/corvane_*.deb

# The load soak (tests/load/soak.py): SOAK_SESSIONS signed-on demonstration persons (200) for
# SOAK_SECONDS (300) against a Release corvane with its job runner on, every page, every
# Apply and report runs; then the database is checked for lost updates. The summary goes to
# $(BUILD)/soak-load-results.txt; any server error, lost update, unfinished run or leak fails it.
SOAK_SESSIONS ?= 200
SOAK_SECONDS  ?= 300

soak-load: deps
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
	cmake --build $(BUILD)-release -j $(JOBS) --target corvane
	SOAK_SESSIONS=$(SOAK_SESSIONS) SOAK_SECONDS=$(SOAK_SECONDS) SOAK_RESULTS=$(CURDIR)/$(BUILD)/soak-load-results.txt \
	  python3 tests/load/soak.py $(BUILD)-release

# The long runs, not part of `make test`.
soak: soak-fuzz soak-load

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-release $(SANITIZE_BUILD) $(PACKAGE_BUILD)
