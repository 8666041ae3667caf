.PHONY: demo test build bench sanitize
demo:
	bash scripts/demo.sh
test:
	bash scripts/test.sh
build:
	bash scripts/setup.sh && bash scripts/build.sh
bench:
	bash scripts/bench.sh
sanitize:
	bash scripts/sanitize.sh
