/* Procedure bodies: the stubs above are altered to their real bodies here. */
