.PHONY: demo test build bench sanitize
demo:
	bash scripts/demo.sh
test:
	bash scripts/test.sh
build:
	bash scripts/setup.sh && bash scripts/build.sh
bench: build
	for f in bench/bench_*.py; do python3 $$f || exit 1; done
sanitize:
	bash scripts/sanitize.sh
