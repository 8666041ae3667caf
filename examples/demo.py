"""A first look at quorvane."""
import quorvane

print("threads available:", quorvane.check_n_threads())
