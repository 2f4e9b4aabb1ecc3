// Library of setups/.
