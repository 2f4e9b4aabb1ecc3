// Library of link/.
